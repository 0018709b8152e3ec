#pragma once

#include <QString>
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
