#include "platform/SoundPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

namespace {

// Qt Multimedia starts its audio and decoding machinery (a sound-server connection, a media pipeline with its
// threads) with the first player; a cue makes its player when it plays and lets it go when the sound ends, so
// between cues nothing of a player stays running.
class MediaCue final : public SoundCue {
public:
    explicit MediaCue(QString path) : m_path(std::move(path)) {}
    ~MediaCue() override { release(); }

    void playFromStart() override {
        if (!m_player && !make())
            return;
        m_player->setPosition(0);
        m_player->play();
    }
    void stop() override {
        if (m_player)
            m_player->stop();
        release();
    }

private:
    bool make() {
        if (QMediaDevices::audioOutputs().isEmpty())
            return false;
        auto* player = new QMediaPlayer;
        auto* output = new QAudioOutput(player);
        player->setAudioOutput(output);
        player->setSource(QUrl::fromLocalFile(m_path));
        QObject::connect(
            player, &QMediaPlayer::mediaStatusChanged, player, [this, player](QMediaPlayer::MediaStatus s) {
                if ((s == QMediaPlayer::EndOfMedia || s == QMediaPlayer::InvalidMedia) && m_player == player)
                    release();
            });
        m_player = player;
        return true;
    }
    // Deleted from the event loop: the player may be the one reporting the end of its sound.
    void release() {
        QObject::disconnect(m_ended);
        if (m_player)
            m_player->deleteLater();
        m_player = nullptr;
    }

    QString m_path;
    QPointer<QMediaPlayer> m_player;
    QMetaObject::Connection m_ended;
};

class MediaSoundPlayer final : public SoundPlayer {
public:
    std::unique_ptr<SoundCue> load(const QString& path) override {
        const QFileInfo file(path);
        if (!file.isFile() || !file.isReadable())
            return nullptr;
        return std::make_unique<MediaCue>(path);
    }
};

} // namespace

std::unique_ptr<SoundPlayer> SoundPlayer::system() { return std::make_unique<MediaSoundPlayer>(); }
