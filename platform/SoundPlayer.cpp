#include "platform/SoundPlayer.h"

#include "platform/UnixSocket.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace {

// Qt Multimedia reaches the audio devices through a PulseAudio server (PipeWire's stands in for it), and says on
// stderr when there is none. Where none listens at its usual places, nothing would play, so nothing is started.
bool soundServerAnswers() {
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true; // named by the user, perhaps over the network: Qt tries it
    QStringList places{QStringLiteral("/run/pulse/native"), QStringLiteral("/var/run/pulse/native")};
    if (const QString runtime = qEnvironmentVariable("PULSE_RUNTIME_PATH"); !runtime.isEmpty())
        places.prepend(runtime + QStringLiteral("/native"));
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty())
        places.prepend(runtime + QStringLiteral("/pulse/native"));
    return std::any_of(places.cbegin(), places.cend(), unixSocketAnswers);
}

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
        if (!soundServerAnswers() || QMediaDevices::audioOutputs().isEmpty())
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
