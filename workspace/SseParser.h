#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>

// Server-sent events, read byte by byte as the body arrives in chunks of any size.
// Lines end at LF; every CR is dropped, so CR LF works and a CR alone joins lines.
// Only "event:" and "data:" lines count; the event name falls back to "message".
class SseParser {
public:
    // Bounds keep a server that never ends a line or an event from exhausting memory.
    struct Limits {
        qsizetype maxLineBytes = 1 << 20;
        qsizetype maxEventBytes = 4 << 20;
    };
    // Returns false to stop reading the rest of the chunk (the connection is being dropped).
    using Handler = std::function<bool(const QString& event, const QString& data)>;

    explicit SseParser(Handler handler) : SseParser(std::move(handler), Limits{}) {}
    SseParser(Handler handler, Limits limits);

    // Feeds the next bytes of the body. Returns false when the handler asked to stop.
    bool feed(QByteArrayView bytes);
    // Forgets an unfinished line and event (a new body starts).
    void reset();

    // Events dropped for being over the bounds.
    int droppedEvents() const { return m_dropped; }

    // Trims tabs and Unicode space separators (Zs) at both ends, and nothing else.
    static QString trimmedValue(QStringView text);

private:
    bool endLine(QByteArrayView line);
    void appendToLine(const char* from, const char* to);

    Handler m_handler;
    Limits m_limits;
    QByteArray m_line;
    bool m_lineTooLong = false;
    QString m_data;
    qsizetype m_dataBytes = 0;
    QString m_event;
    bool m_eventTooLong = false;
    int m_dropped = 0;
};
