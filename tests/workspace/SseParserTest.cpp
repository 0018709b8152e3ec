#include "workspace/SseParser.h"

#include <gtest/gtest.h>

#include <QList>
#include <QPair>
#include <QStringList>

namespace {

using Events = QList<QPair<QString, QString>>;

struct Collector {
    Events events;
    SseParser parser;
    explicit Collector(SseParser::Limits limits = {})
        : parser(
              [this](const QString& e, const QString& d) {
                  events.append({e, d});
                  return true;
              },
              limits) {}
};

struct FramingCase {
    const char* name;
    QByteArray body;
    Events expected;
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

QString u8(const char* s) { return QString::fromUtf8(s); }

class Framing : public ::testing::TestWithParam<FramingCase> {};

// Each body is fed whole, one byte at a time, and cut in two at every position:
// a chunk boundary anywhere (inside CR LF, inside a UTF-8 sequence) must not change what arrives.
TEST_P(Framing, SameEventsWhereverChunksSplit) {
    const auto& c = GetParam();
    {
        Collector whole;
        whole.parser.feed(c.body);
        EXPECT_EQ(whole.events, c.expected) << "whole";
    }
    {
        Collector bytes;
        for (qsizetype i = 0; i < c.body.size(); ++i)
            bytes.parser.feed(QByteArrayView(c.body).sliced(i, 1));
        EXPECT_EQ(bytes.events, c.expected) << "byte by byte";
    }
    for (qsizetype cut = 1; cut < c.body.size(); ++cut) {
        Collector two;
        two.parser.feed(QByteArrayView(c.body).first(cut));
        two.parser.feed(QByteArrayView(c.body).sliced(cut));
        ASSERT_EQ(two.events, c.expected) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Framing,
    ::testing::Values(
        FramingCase{"LfEndings", "event: agent.progress\ndata: {\"a\":1}\n\n", {{"agent.progress", "{\"a\":1}"}}},
        FramingCase{
            "CrLfEndings", "event: agent.progress\r\ndata: {\"a\":1}\r\n\r\n", {{"agent.progress", "{\"a\":1}"}}},
        // A CR is dropped wherever it stands, so CR alone never ends a line.
        FramingCase{"CrAloneJoinsLines", "event: x\rdata: {}\r\r\n\n", {}},
        FramingCase{"CrInsideAField", "da\rta: 1\n\n", {{"message", "1"}}},
        FramingCase{"SeveralDataLinesJoinedByLf",
                    "event: e\ndata: one\ndata:two\ndata:  three \n\n",
                    {{"e", "one\ntwo\nthree"}}},
        FramingCase{
            "CommentsAndOtherFieldsIgnored", ": heartbeat\nid: 7\nretry: 10\nevent: e\n:x\ndata: v\n\n", {{"e", "v"}}},
        FramingCase{"DefaultEventNameIsMessage", "data: v\n\n", {{"message", "v"}}},
        FramingCase{"EmptyLineResetsEventName", "event: e\n\ndata: v\n\n", {{"message", "v"}}},
        FramingCase{"PartialEventAtEndIsDropped", "event: e\ndata: a\n\nevent: e\ndata: b\n", {{"e", "a"}}},
        FramingCase{"UnfinishedLineAtEndIsDropped", "data: a\n\ndata: b", {{"message", "a"}}},
        FramingCase{"EmptyDataDispatchesNothing", "event: e\ndata:\ndata: \n\n", {}},
        FramingCase{
            "FieldNamesAreCaseSensitiveAndAtLineStart", "Data: x\n data: y\nEVENT: e\ndata:z\n\n", {{"message", "z"}}},
        FramingCase{"Utf8SplitAnywhere",
                    "event: \xc3\xa9v\ndata: \xe2\x82\xac \xf0\x9f\x98\x80\n\n",
                    {{u8("\xc3\xa9v"), u8("\xe2\x82\xac \xf0\x9f\x98\x80")}}},
        FramingCase{"InvalidUtf8BecomesReplacement",
                    "data: a\xff"
                    "b\n\n",
                    {{"message", u8("a\xef\xbf\xbd"
                                    "b")}}},
        FramingCase{"TwoEventsInOneChunk", "data: 1\n\ndata: 2\n\n", {{"message", "1"}, {"message", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TrimCase {
    const char* name;
    QString input;
    QString expected;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, OnlyTabsAndSpaceSeparators) { EXPECT_EQ(SseParser::trimmedValue(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, Trim,
    ::testing::Values(
        TrimCase{"TabsAndSpaces", QStringLiteral("\t  x y \t"), QStringLiteral("x y")},
        TrimCase{"NoBreakAndIdeographicSpace", QStringLiteral(u"\u00a0\u3000x\u2009"), QStringLiteral("x")},
        // QString::trimmed() would take these; the stream keeps them.
        TrimCase{"VerticalTabAndFormFeedKept", QStringLiteral("\vx\f"), QStringLiteral("\vx\f")},
        TrimCase{"LineSeparatorsKept", QStringLiteral(u"\u2028x\u0085"), QStringLiteral(u"\u2028x\u0085")},
        TrimCase{"AllBlank", QStringLiteral(" \t "), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SseBounds, OverLongLineDropsItsEventAndTheStreamGoesOn) {
    Collector c({.maxLineBytes = 16, .maxEventBytes = 64});
    QByteArray body = "event: e\ndata: " + QByteArray(100, 'x') + "\ndata: tail\n\nevent: e\ndata: ok\n\n";
    for (qsizetype i = 0; i < body.size(); i += 7)
        c.parser.feed(QByteArrayView(body).sliced(i, std::min<qsizetype>(7, body.size() - i)));
    EXPECT_EQ(c.events, (Events{{"e", "ok"}}));
    EXPECT_EQ(c.parser.droppedEvents(), 1);
}

QStringList logged;
void keepLog(QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; }

TEST(SseBounds, OverLongEventIsDroppedWithOneLogLineAndTheNextArrives) {
    Collector c({.maxLineBytes = 32, .maxEventBytes = 40});
    QByteArray body = "event: notification\n";
    for (int i = 0; i < 10; ++i)
        body += "data: 0123456789\n";
    body += "\ndata: next\n\n";
    logged.clear();
    const auto previous = qInstallMessageHandler(keepLog);
    c.parser.feed(body);
    qInstallMessageHandler(previous);
    EXPECT_EQ(c.events, (Events{{"message", "next"}}));
    EXPECT_EQ(c.parser.droppedEvents(), 1);
    // Said once, and without what the event held.
    ASSERT_EQ(logged.size(), 1);
    EXPECT_FALSE(logged.first().contains(u"0123")) << logged.first().toStdString();
    EXPECT_FALSE(logged.first().contains(u"notification")) << logged.first().toStdString();
}

TEST(SseBounds, ServerThatNeverEndsALineKeepsMemoryBounded) {
    Collector c({.maxLineBytes = 1024, .maxEventBytes = 4096});
    const QByteArray junk(64 * 1024, 'a');
    for (int i = 0; i < 64; ++i)
        c.parser.feed(junk);
    c.parser.feed("\n\ndata: 1\n\n");
    EXPECT_EQ(c.events, (Events{{"message", "1"}}));
}

TEST(SseStop, HandlerCanStopTheRestOfTheChunk) {
    Events seen;
    SseParser parser([&](const QString& e, const QString& d) {
        seen.append({e, d});
        return false;
    });
    EXPECT_FALSE(parser.feed("data: 1\n\ndata: 2\n\n"));
    EXPECT_EQ(seen, (Events{{"message", "1"}}));
}

} // namespace
