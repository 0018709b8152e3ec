#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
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

class FakeSpeech final : public Speech {
public:
    QStringList spoken;
    int stops = 0;
    bool speaking = false;
    void say(const QString& text, const QLocale&) override {
        spoken << text;
        speaking = true;
    }
    void stop() override {
        ++stops;
        speaking = false;
    }
    bool isSpeaking() const override { return speaking; }
};
