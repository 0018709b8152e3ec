#include "platform/SoundPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace {

class MediaCue final : public SoundCue {
public:
    explicit MediaCue(const QString& path) {
        m_player.setAudioOutput(&m_output);
        m_player.setSource(QUrl::fromLocalFile(path));
    }
    void playFromStart() override {
        m_player.setPosition(0);
        m_player.play();
    }
    void stop() override { m_player.stop(); }

private:
    QAudioOutput m_output;
    QMediaPlayer m_player;
};

class MediaSoundPlayer final : public SoundPlayer {
public:
    std::unique_ptr<SoundCue> load(const QString& path) override {
        const QFileInfo file(path);
        if (!file.isFile() || !file.isReadable())
            return nullptr;
        if (QMediaDevices::audioOutputs().isEmpty())
            return nullptr;
        return std::make_unique<MediaCue>(path);
    }
};

} // namespace

std::unique_ptr<SoundPlayer> SoundPlayer::system() { return std::make_unique<MediaSoundPlayer>(); }
