#include "platform/Speech.h"

#include <QTextToSpeech>

namespace {

class QtSpeech final : public Speech {
public:
    void say(const QString& text, const QLocale& locale) override {
        QTextToSpeech* engine = ensureEngine();
        if (!engine)
            return;
        if (engine->locale().language() != locale.language()) {
            for (const QLocale& l : engine->availableLocales()) {
                if (l.language() == locale.language()) {
                    engine->setLocale(l);
                    break;
                }
            }
        }
        engine->say(text);
    }
    void stop() override {
        if (m_engine)
            m_engine->stop();
    }
    bool isSpeaking() const override { return m_engine && m_engine->state() == QTextToSpeech::Speaking; }

private:
    QTextToSpeech* ensureEngine() {
        if (m_triedEngine)
            return m_engine.get();
        m_triedEngine = true;
        if (QTextToSpeech::availableEngines().isEmpty())
            return nullptr;
        m_engine = std::make_unique<QTextToSpeech>();
        if (m_engine->state() == QTextToSpeech::Error)
            m_engine.reset();
        return m_engine.get();
    }

    bool m_triedEngine = false;
    std::unique_ptr<QTextToSpeech> m_engine;
};

} // namespace

std::unique_ptr<Speech> Speech::system() { return std::make_unique<QtSpeech>(); }
