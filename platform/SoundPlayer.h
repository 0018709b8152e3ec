#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// One prepared sound file.
class SoundCue {
public:
    virtual ~SoundCue() = default;
    virtual void playFromStart() = 0;
    virtual void stop() = 0;
};

// Loads short sound files for playing. Without an audio device a cue plays nothing, so callers go on silently;
// the audio machinery starts with the first cue that plays.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // None when the file is missing or unreadable.
    virtual std::unique_ptr<SoundCue> load(const QString& path) = 0;
    // Qt Multimedia.
    static std::unique_ptr<SoundPlayer> system();
};

// Plays nothing; records what would have played.
class FakeSoundPlayer final : public SoundPlayer {
public:
    struct Log {
        QStringList loaded;
        QStringList played;
        int stops = 0;
    };
    std::shared_ptr<Log> log = std::make_shared<Log>();
    bool failLoads = false;

    std::unique_ptr<SoundCue> load(const QString& path) override {
        if (failLoads)
            return nullptr;
        log->loaded << path;
        return std::make_unique<Cue>(log, path);
    }

private:
    class Cue final : public SoundCue {
    public:
        Cue(std::shared_ptr<Log> log, QString path) : m_log(std::move(log)), m_path(std::move(path)) {}
        void playFromStart() override { m_log->played << m_path; }
        void stop() override { ++m_log->stops; }

    private:
        std::shared_ptr<Log> m_log;
        QString m_path;
    };
};
