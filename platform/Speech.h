#pragma once

#include <QLocale>
#include <QString>
#include <memory>

// Speaks text aloud. Without a speech engine it stays silent.
class Speech {
public:
    virtual ~Speech() = default;
    virtual void say(const QString& text, const QLocale& locale) = 0;
    virtual void stop() = 0;
    virtual bool isSpeaking() const = 0;
    // Qt TextToSpeech; the engine is started on first use, so making one costs nothing.
    static std::unique_ptr<Speech> system();
};
