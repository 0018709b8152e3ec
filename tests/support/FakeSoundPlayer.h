#pragma once

#include "platform/SoundPlayer.h"

#include <QString>
#include <QStringList>
#include <memory>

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
