#include "activity/ActivitySpan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

QByteArray jsonString(const QString& text) {
    QByteArray out = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    out = out.mid(1, out.size() - 2);
    // Readers that split at every Unicode line break would cut the record at these: escape them.
    out.replace("\xC2\x85", "\\u0085");
    out.replace("\xE2\x80\xA8", "\\u2028");
    out.replace("\xE2\x80\xA9", "\\u2029");
    return out;
}

QByteArray isoUtc(const QDateTime& t) { return t.toUTC().toString(Qt::ISODate).toLatin1(); }

// The form this log writes, "2025-03-04T07:15:09Z", read without the general parser (it is most of the cost
// of reading a month of logs).
char16_t unit(const QString& s, int i) { return s[i].unicode(); }
char16_t unit(QByteArrayView s, int i) { return static_cast<unsigned char>(s[i]); }

template <typename Text> std::optional<QDateTime> fastUtc(const Text& s) {
    if (s.size() != 20 || s[4] != u'-' || s[7] != u'-' || s[10] != u'T' || s[13] != u':' || s[16] != u':' ||
        s[19] != u'Z')
        return std::nullopt;
    auto number = [&](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i) {
            const char16_t c = unit(s, i);
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int y = number(0, 4), mo = number(5, 2), d = number(8, 2);
    const int h = number(11, 2), m = number(14, 2), sec = number(17, 2);
    // A non-digit reads as -1, which QDate takes for a year before Christ: no date at all.
    if (y < 0 || mo < 0 || d < 0)
        return std::nullopt;
    const QDate date(y, mo, d);
    if (!date.isValid() || !QTime::isValid(h, m, sec))
        return std::nullopt;
    return QDateTime(date, QTime(h, m, sec), Qt::UTC);
}

std::optional<QDateTime> parseDate(const QString& text);

std::optional<QDateTime> dateField(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    return parseDate(v.toString());
}

// The length of the well-formed UTF-8 sequence at `p`, or 0.
int utf8Sequence(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    if (c < 0x80)
        return 1;
    int extra;
    char32_t min;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
        extra = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (end - p <= extra)
        return 0;
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return extra + 1;
}

bool startsWithByteOrderMark(const char* p, qsizetype n) { return n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0; }

// The JSON reader drops a byte order mark opening a string without escapes (as QString::fromUtf8
// does) but keeps every one in a string with escapes, where fromUtf8 would drop it from each piece.
QString escapedPiece(const char* p, qsizetype n) {
    QString out;
    for (; startsWithByteOrderMark(p, n); p += 3, n -= 3)
        out += QChar(0xFEFF);
    return out + QString::fromUtf8(p, n);
}

struct RawString {
    QByteArrayView raw;
    bool escaped = false;

    QString decode() const {
        if (!escaped)
            return QString::fromUtf8(raw);
        QString out;
        out.reserve(raw.size());
        const char* p = raw.data();
        const char* end = p + raw.size();
        const char* run = p;
        while (p < end) {
            if (*p != '\\') {
                ++p;
                continue;
            }
            out += escapedPiece(run, p - run);
            const char e = p[1];
            p += 2;
            switch (e) {
            case 'b':
                out += u'\b';
                break;
            case 'f':
                out += u'\f';
                break;
            case 'n':
                out += u'\n';
                break;
            case 'r':
                out += u'\r';
                break;
            case 't':
                out += u'\t';
                break;
            case 'u': {
                char16_t unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const char h = *p++;
                    unit = char16_t(unit << 4 | (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10));
                }
                out += QChar(unit);
                break;
            }
            default:
                out += QLatin1Char(e);
                break; // the quote, the backslash and "/"
            }
            run = p;
        }
        out += escapedPiece(run, p - run);
        return out;
    }
};

// A flat object of string values, which is every line this log writes, read without building a JSON
// document. Anything else gives nothing, and the caller falls back to the general reader.
class FlatReader {
public:
    explicit FlatReader(QByteArrayView text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    // Calls `field(key, value)` for every member; keys are compared as written (no escapes).
    template <typename Field> bool read(Field&& field) {
        skipSpace();
        if (!take('{'))
            return false;
        skipSpace();
        if (take('}'))
            return atEnd();
        for (;;) {
            skipSpace();
            if (!take('"'))
                return false;
            const char* keyStart = m_p;
            // A key the JSON reader would refuse (not UTF-8, a control character) is left to it.
            while (m_p < m_end && *m_p != '"' && *m_p != '\\') {
                const auto c = static_cast<unsigned char>(*m_p);
                if (c < 0x20)
                    return false;
                const int n = c < 0x80 ? 1
                                       : utf8Sequence(reinterpret_cast<const unsigned char*>(m_p),
                                                      reinterpret_cast<const unsigned char*>(m_end));
                if (n == 0)
                    return false;
                m_p += n;
            }
            if (m_p == m_end || *m_p != '"')
                return false;
            const QByteArrayView key(keyStart, m_p - keyStart);
            ++m_p;
            skipSpace();
            if (!take(':'))
                return false;
            skipSpace();
            auto value = string();
            if (!value)
                return false;
            field(key, *value);
            skipSpace();
            if (take(','))
                continue;
            if (take('}'))
                return atEnd();
            return false;
        }
    }

private:
    bool take(char c) {
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    void skipSpace() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\r' || *m_p == '\n'))
            ++m_p;
    }
    bool atEnd() {
        skipSpace();
        return m_p == m_end;
    }
    int hex4() {
        if (m_end - m_p < 4)
            return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return -1;
        }
        return v;
    }
    // The raw bytes between the quotes, and whether they hold escapes; the escapes are checked here.
    std::optional<RawString> string() {
        if (!take('"'))
            return std::nullopt;
        const char* start = m_p;
        bool escaped = false;
        while (m_p < m_end) {
            // Eight plain bytes at a time; a word that may hold a quote, a backslash or a control
            // character goes byte by byte (false alarms are harmless).
            while (m_end - m_p >= 8) {
                constexpr quint64 ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
                quint64 w;
                std::memcpy(&w, m_p, 8);
                const auto zeroByte = [](quint64 v) { return (v - ones) & ~v & highs; };
                if (zeroByte(w ^ (ones * '"')) | zeroByte(w ^ (ones * '\\')) | ((w - ones * 0x20) & ~w & highs) |
                    (w & highs))
                    break;
                m_p += 8;
            }
            if (m_p == m_end)
                break;
            const char c = *m_p;
            if (c == '"') {
                RawString out{QByteArrayView(start, m_p - start), escaped};
                ++m_p;
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (static_cast<unsigned char>(c) >= 0x80) {
                // Text that is not UTF-8 makes the line no record.
                const int n = utf8Sequence(reinterpret_cast<const unsigned char*>(m_p),
                                           reinterpret_cast<const unsigned char*>(m_end));
                if (n == 0)
                    return std::nullopt;
                m_p += n;
                continue;
            }
            ++m_p;
            if (c != '\\')
                continue;
            escaped = true;
            if (m_p == m_end)
                return std::nullopt;
            const char e = *m_p++;
            if (e == 'u') {
                if (hex4() < 0)
                    return std::nullopt;
            } else if (!std::strchr("\"\\/bfnrt", e) || e == 0) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    const char* m_p;
    const char* m_end;
};

std::optional<QDateTime> parseDate(const QString& text) {
    if (auto fast = fastUtc(text))
        return fast;
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

} // namespace

QByteArray ActivitySpan::toJsonLine() const {
    QByteArray line = "{\"start\":\"" + isoUtc(start) + "\",\"end\":\"" + isoUtc(end) + "\",\"app\":" + jsonString(app);
    if (bundleID)
        line += ",\"bundleID\":" + jsonString(*bundleID);
    if (title)
        line += ",\"title\":" + jsonString(*title);
    line += '}';
    return line;
}

namespace {

// Names repeat on every line of a day: decoded once per read, shared afterwards.
using NameCache = std::unordered_map<std::string_view, QString>;

QString decodeName(const RawString& raw, NameCache* cache) {
    if (!cache || raw.escaped)
        return raw.decode();
    const std::string_view key(raw.raw.data(), size_t(raw.raw.size()));
    auto it = cache->find(key);
    if (it == cache->end())
        it = cache->emplace(key, raw.decode()).first;
    return it->second;
}

std::optional<ActivitySpan> readLine(QByteArrayView line, NameCache* cache);

} // namespace

std::optional<ActivitySpan> ActivitySpan::fromJson(QByteArrayView line) { return readLine(line, nullptr); }

QList<ActivitySpan> ActivitySpan::readLines(QByteArrayView data) {
    QList<ActivitySpan> out;
    out.reserve(data.size() / 128);
    NameCache names;
    qsizetype from = 0;
    while (from < data.size()) {
        qsizetype to = data.indexOf('\n', from);
        if (to < 0)
            to = data.size();
        QByteArrayView piece = data.sliced(from, to - from);
        from = to + 1;
        if (piece.endsWith('\r'))
            piece.chop(1);
        if (piece.trimmed().isEmpty())
            continue;
        if (auto span = readLine(piece, &names)) {
            out.append(std::move(*span));
            continue;
        }
        // Records parted by another line break (CR, VT, FF, NEL, LS, PS). Only a line that is no record is cut
        // there, so that an older writer's raw separator inside a title does not split its record.
        qsizetype at = 0;
        while (at <= piece.size()) {
            qsizetype next = at;
            int width = 0;
            for (; next < piece.size(); ++next) {
                const char c = piece[next];
                if (c == '\r' || c == '\v' || c == '\f') {
                    width = 1;
                    break;
                }
                const QByteArrayView rest = piece.sliced(next);
                if (rest.startsWith("\xC2\x85")) {
                    width = 2;
                    break;
                }
                if (rest.startsWith("\xE2\x80\xA8") || rest.startsWith("\xE2\x80\xA9")) {
                    width = 3;
                    break;
                }
            }
            if (at == 0 && next == piece.size())
                break; // no other break: the line is simply broken
            const QByteArrayView part = piece.sliced(at, next - at);
            if (!part.trimmed().isEmpty())
                if (auto span = readLine(part, &names))
                    out.append(std::move(*span));
            at = next + (width ? width : 1);
        }
    }
    return out;
}

namespace {

std::optional<ActivitySpan> readLine(QByteArrayView line, NameCache* cache) {
    std::optional<RawString> startText, endText, app, bundleID, title;
    const bool flat = FlatReader(line).read([&](QByteArrayView key, const RawString& value) {
        if (key == "start")
            startText = value;
        else if (key == "end")
            endText = value;
        else if (key == "app")
            app = value;
        else if (key == "bundleID")
            bundleID = value;
        else if (key == "title")
            title = value;
    });
    if (flat) {
        if (!startText || !endText || !app)
            return std::nullopt;
        const auto date = [](const RawString& text) {
            if (!text.escaped)
                if (auto fast = fastUtc(text.raw))
                    return fast;
            return parseDate(text.decode());
        };
        auto start = date(*startText);
        auto end = date(*endText);
        if (!start || !end)
            return std::nullopt;
        ActivitySpan span{*start, *end, decodeName(*app, cache), std::nullopt, std::nullopt};
        if (bundleID)
            span.bundleID = decodeName(*bundleID, cache);
        if (title)
            span.title = title->decode();
        return span;
    }
    return ActivitySpan::fromJsonDocument(line);
}

} // namespace

std::optional<ActivitySpan> ActivitySpan::fromJsonDocument(QByteArrayView line) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    auto start = dateField(o, "start");
    auto end = dateField(o, "end");
    const QJsonValue appValue = o.value(QLatin1String("app"));
    if (!start || !end || !appValue.isString())
        return std::nullopt;
    ActivitySpan span{*start, *end, appValue.toString(), std::nullopt, std::nullopt};
    if (const QJsonValue v = o.value(QLatin1String("bundleID")); v.isString())
        span.bundleID = v.toString();
    else if (!v.isUndefined() && !v.isNull())
        return std::nullopt;
    if (const QJsonValue v = o.value(QLatin1String("title")); v.isString())
        span.title = v.toString();
    else if (!v.isUndefined() && !v.isNull())
        return std::nullopt;
    return span;
}
