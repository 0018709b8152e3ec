#include "workspace/CorvaleEvents.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString turn = QStringLiteral("desktop_0123");

struct Dispatch : ::testing::Test {
    CorvaleEvents events;
    QList<TurnProgress> seen;

    void SetUp() override {
        events.turnListeners.insert(turn, {{}, [this](const TurnProgress& p) { seen.append(p); }});
    }
    void progress(const QJsonObject& fields) {
        QJsonObject o = fields;
        if (!o.contains(u"turnId"))
            o.insert(QStringLiteral("turnId"), turn);
        events.dispatch(QStringLiteral("agent.progress"), QString::fromUtf8(QJsonDocument(o).toJson()));
    }
    void delta(const QString& text, std::optional<QJsonValue> offset = std::nullopt) {
        QJsonObject o{{"kind", "delta"}, {"text", text}};
        if (offset)
            o.insert(QStringLiteral("offset"), *offset);
        progress(o);
    }
    QString stored() const { return events.turnListeners.value(turn).text; }
};

struct OffsetCase {
    const char* name;
    QString before;
    QJsonValue offset; // Undefined: no offset key
    QString text;
    QString expected;
};
void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

class DeltaOffset : public Dispatch, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(DeltaOffset, ReplacesFromTheUtf16Cut) {
    const auto& c = GetParam();
    if (!c.before.isEmpty())
        delta(c.before);
    seen.clear();
    delta(c.text, c.offset.isUndefined() ? std::nullopt : std::optional<QJsonValue>(c.offset));
    EXPECT_EQ(stored(), c.expected);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0], TurnProgress::textSoFar(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeltaOffset,
    ::testing::Values(OffsetCase{"NoOffsetAppends", "abc", QJsonValue::Undefined, "de", "abcde"},
                      OffsetCase{"OffsetAtEnd", "abc", 3, "de", "abcde"},
                      OffsetCase{"OffsetInsideReplacesTail", "abcde", 3, "X", "abcX"},
                      OffsetCase{"PastTheEndAppends", "abcde", 99, "!", "abcde!"},
                      OffsetCase{"NegativeReplacesAll", "abcde", -5, "new", "new"},
                      OffsetCase{"ZeroReplacesAll", "abc", 0, "", ""},
                      OffsetCase{"FractionIsNoOffset", "abc", 1.5, "d", "abcd"},
                      OffsetCase{"StringIsNoOffset", "abc", "1", "d", "abcd"},
                      // An emoji outside the basic plane counts as two units.
                      OffsetCase{"EmojiCountsTwo", QStringLiteral(u"a\U0001F600b"), 3, "c",
                                 QStringLiteral(u"a\U0001F600c")},
                      // A cut between the halves keeps the high half, so later offsets still line up.
                      OffsetCase{"InsideSurrogatePair", QStringLiteral(u"a\U0001F600b"), 2, "z",
                                 QString(u'a') + QChar(0xD83D) + u'z'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dispatch, DoneToolAndOptionsFollowTheirRules) {
    delta(QStringLiteral("abc"));
    progress({{"kind", "done"}, {"text", ""}});
    progress({{"kind", "done"}, {"text", "Final"}});
    delta(QStringLiteral("d")); // builds on the deltas, not on "done"
    progress({{"kind", "tool"}, {"state", "finished"}, {"tool", "search"}});
    progress({{"kind", "tool"}, {"state", "started"}, {"tool", "search"}});
    progress({{"kind", "options"}, {"options", QJsonArray{"", 3}}});
    progress({{"kind", "options"}, {"options", QJsonArray{"Yes", QJsonObject{{"label", "No"}, {"ref", "n"}}}}});
    progress({{"kind", "mystery"}});
    progress({{"kind", "delta"}}); // no text
    const QList<TurnProgress> expected{
        TurnProgress::textSoFar("abc"),
        TurnProgress::textSoFar("Final"),
        TurnProgress::textSoFar("abcd"),
        TurnProgress::tool("search"),
        TurnProgress::choices({ChatChoice{"Yes", std::nullopt}, ChatChoice{"No", QStringLiteral("n")}}),
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(Dispatch, MalformedOrUnknownEventsAreDropped) {
    const auto text = [](const char* s) { return QString::fromUtf8(s); };
    events.dispatch(text("agent.progress"), text("not json"));
    events.dispatch(text("agent.progress"), text("[1,2]"));
    events.dispatch(text("message"), text(R"({"turnId":"desktop_0123","kind":"delta","text":"x"})"));
    events.dispatch(text("agent.progress"), text(R"({"turnId":"other","kind":"delta","text":"x"})"));
    events.dispatch(text("agent.progress"), text(R"({"turnId":5,"kind":"delta","text":"x"})"));
    events.dispatch(text("agent.progress"), text(R"({"turnId":"desktop_0123","kind":1,"text":"x"})"));
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(stored(), QString());
}

TEST_F(Dispatch, NotificationsNeedTheirTypeAndAReadableRecord) {
    QList<CorvaleNotification> got;
    QObject::connect(&events, &CorvaleEvents::notificationReceived,
                     [&](const CorvaleNotification& n) { got.append(n); });
    const auto send = [&](const char* json) {
        events.dispatch(QStringLiteral("corvale.event"), QString::fromUtf8(json));
    };
    send(R"({"type":"notification.created","data":{"id":"n1","title":"Hello","agentId":"temsa"}})");
    send(R"({"type":"notification.updated","data":{"id":"n2","title":"x"}})");
    send(R"({"type":"notification.created","data":{"id":"n3"}})"); // no title: rejected
    send(R"({"type":"notification.created","data":"n4"})");
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].id, QStringLiteral("n1"));
    EXPECT_EQ(got[0].agentId, QStringLiteral("temsa"));
}

// A handler may drop its own listener, or every listener, while it runs.
TEST_F(Dispatch, HandlerRemovingItsOwnListenerIsSafe) {
    int calls = 0;
    events.turnListeners.insert(turn, {{}, [&](const TurnProgress&) {
                                           ++calls;
                                           events.turnListeners.clear();
                                           events.turnListeners.insert(QStringLiteral("x"), {});
                                       }});
    delta(QStringLiteral("abc"));
    delta(QStringLiteral("def"));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(events.turnListeners.contains(turn));
}

TEST_F(Dispatch, EveryListenerIsToldAndOneMayLeaveWhileItRuns) {
    int once = 0;
    int always = 0;
    QMetaObject::Connection first;
    first = QObject::connect(&events, &CorvaleEvents::notificationReceived, [&](const CorvaleNotification&) {
        ++once;
        QObject::disconnect(first);
    });
    QObject::connect(&events, &CorvaleEvents::notificationReceived, [&](const CorvaleNotification&) { ++always; });
    const QString n = QStringLiteral(R"({"type":"notification.created","data":{"id":"n1","title":"t"}})");
    events.dispatch(QStringLiteral("corvale.event"), n);
    events.dispatch(QStringLiteral("corvale.event"), n);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(always, 2);
}

} // namespace
