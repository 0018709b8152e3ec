#pragma once

#include "platform/Speech.h"

#include <QLocale>
#include <QString>
#include <QStringList>

// Speaks nothing; records what was said.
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
