#include "workspace/SseParser.h"

#include "workspace/Log.h"

#include <QtGlobal>
#include <cstring>

namespace {

const QString& messageEvent() {
    static const QString name = QStringLiteral("message");
    return name;
}

bool isTrimmed(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

} // namespace

SseParser::SseParser(Handler handler, Limits limits)
    : m_handler(std::move(handler)), m_limits(limits), m_event(messageEvent()) {
    m_line.reserve(256);
}

QString SseParser::trimmedValue(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

void SseParser::reset() {
    m_line.truncate(0);
    m_lineTooLong = false;
    m_data.clear();
    m_dataBytes = 0;
    m_event = messageEvent();
    m_eventTooLong = false;
}

void SseParser::appendToLine(const char* from, const char* to) {
    if (m_lineTooLong)
        return;
    while (from < to) {
        const auto* cr = static_cast<const char*>(std::memchr(from, '\r', size_t(to - from)));
        const char* stop = cr ? cr : to;
        if (m_line.size() + (stop - from) > m_limits.maxLineBytes) {
            m_lineTooLong = true;
            m_line.truncate(0);
            return;
        }
        m_line.append(from, stop - from);
        from = cr ? cr + 1 : to;
    }
}

bool SseParser::feed(QByteArrayView bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf) {
            appendToLine(p, end);
            return true;
        }
        bool goOn;
        // Fast path: a whole line inside this chunk, at most a trailing CR, read in place.
        const char* stop = lf;
        if (stop > p && stop[-1] == '\r')
            --stop;
        if (m_line.isEmpty() && !m_lineTooLong && stop - p <= m_limits.maxLineBytes &&
            !std::memchr(p, '\r', size_t(stop - p))) {
            goOn = endLine(QByteArrayView(p, stop - p));
        } else {
            appendToLine(p, lf);
            goOn = endLine(m_line);
            m_line.truncate(0);
        }
        p = lf + 1;
        if (!goOn)
            return false;
    }
    return true;
}

bool SseParser::endLine(QByteArrayView line) {
    if (m_lineTooLong) {
        // The rest of an over-long line is gone, and so is the event it belongs to.
        m_lineTooLong = false;
        m_eventTooLong = true;
        m_data.clear();
        m_dataBytes = 0;
        return true;
    }
    if (line.isEmpty()) {
        bool goOn = true;
        if (m_eventTooLong) {
            ++m_dropped;
            // Never the event's name or data: only that one was lost.
            qCWarning(workspaceLog, "Dropped an event of the workspace stream: it is over the size limit.");
        } else if (!m_data.isEmpty())
            goOn = m_handler(m_event, m_data);
        m_data.clear();
        m_dataBytes = 0;
        m_event = messageEvent();
        m_eventTooLong = false;
        return goOn;
    }
    if (line.startsWith("event:")) {
        m_event = trimmedValue(QString::fromUtf8(line.sliced(6)));
    } else if (line.startsWith("data:")) {
        if (m_eventTooLong)
            return true;
        const QByteArrayView rest = line.sliced(5);
        if (m_dataBytes + rest.size() + 1 > m_limits.maxEventBytes) {
            m_eventTooLong = true;
            m_data.clear();
            m_dataBytes = 0;
            return true;
        }
        m_dataBytes += rest.size() + 1;
        const QString value = trimmedValue(QString::fromUtf8(rest));
        if (!m_data.isEmpty())
            m_data += u'\n';
        m_data += value;
    }
    return true;
}
