#include "workspace/WireTypes.h"
#include "workspace/CorvaleAgent.h"
#include "workspace/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

QJsonObject obj(const char* json) {
    const auto doc = QJsonDocument::fromJson(QByteArray(json));
    EXPECT_TRUE(doc.isObject()) << json;
    return doc.object();
}

QJsonValue val(const char* json) {
    // Wrapped so that bare values (strings, numbers, null) parse too.
    return obj((QByteArray(R"({"v":)") + json + "}").constData()).value(QStringLiteral("v"));
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

std::string caseName(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p)
        out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out;
}

// ---- timestamps ----

struct DateCase {
    const char* name;
    const char* text;
    std::optional<QDateTime> expected;
};

class DateParser : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateParser, ReadsOnlyZonedInternetDateTimes) {
    const auto& c = GetParam();
    const auto parsed = TimeEntry::date(QString::fromUtf8(c.text));
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
    if (parsed) {
        EXPECT_EQ(*parsed, *c.expected) << c.text;
        EXPECT_EQ(parsed->time().msec(), 0) << "fractions are dropped";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DateParser,
    ::testing::Values(DateCase{"zulu", "2026-03-02T09:15:30Z", utc(2026, 3, 2, 9, 15, 30)},
                      DateCase{"zulu_fraction", "2026-03-02T09:15:30.987654Z", utc(2026, 3, 2, 9, 15, 30)},
                      DateCase{"offset", "2026-03-02T11:15:30+02:00", utc(2026, 3, 2, 9, 15, 30)},
                      DateCase{"negative_offset_fraction", "2026-03-01T23:15:30.5-10:00", utc(2026, 3, 2, 9, 15, 30)},
                      DateCase{"date_alone", "2026-03-02", std::nullopt},
                      DateCase{"no_zone", "2026-03-02T09:15:30", std::nullopt},
                      DateCase{"no_zone_fraction", "2026-03-02T09:15:30.123", std::nullopt},
                      DateCase{"no_seconds", "2026-03-02T09:15Z", std::nullopt},
                      DateCase{"blank_separator", "2026-03-02 09:15:30Z", std::nullopt},
                      DateCase{"bare_full_stop", "2026-03-02T09:15:30.Z", std::nullopt},
                      DateCase{"month_13", "2026-13-02T09:15:30Z", std::nullopt},
                      DateCase{"compact_offset", "2026-03-02T09:15:30+0200", std::nullopt},
                      DateCase{"trailing_text", "2026-03-02T09:15:30Zjunk", std::nullopt},
                      DateCase{"empty", "", std::nullopt}),
    [](const auto& info) { return caseName(info.param.name); });

// ---- time entries ----

struct EntryCase {
    const char* name;
    const char* json;
    std::optional<TimeEntry> expected;
};

class TimeEntryReader : public ::testing::TestWithParam<EntryCase> {};

TEST_P(TimeEntryReader, ReadsKeyByKey) {
    const auto& c = GetParam();
    EXPECT_EQ(TimeEntry::fromJson(obj(c.json)), c.expected);
}

TimeEntry entry(std::function<void(TimeEntry&)> fill) {
    TimeEntry e;
    e.id = QStringLiteral("e1");
    fill(e);
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeEntryReader,
    ::testing::Values(
        EntryCase{"only_id", R"({"id":"e1"})", entry([](TimeEntry&) {})},
        EntryCase{"no_id", R"({"project_id":"p"})", std::nullopt}, EntryCase{"numeric_id", R"({"id":7})", std::nullopt},
        EntryCase{"null_id", R"({"id":null})", std::nullopt},
        EntryCase{"full",
                  R"({"id":"e1","project_id":"p1","task_id":"t1","project_name":"Site","task_label":"Design",
                      "note":"n","started_at":"2026-03-02T09:00:00.250Z","duration_seconds":90,"extra":[1]})",
                  entry([](TimeEntry& e) {
                      e.projectId = "p1";
                      e.taskId = "t1";
                      e.projectName = "Site";
                      e.taskLabel = "Design";
                      e.note = "n";
                      e.startedAt = utc(2026, 3, 2, 9, 0, 0);
                      e.durationSeconds = 90;
                  })},
        EntryCase{"empty_ids_count_empty_names_do_not",
                  R"({"id":"e1","project_id":"","task_id":"","project_name":"","task_label":"","note":""})",
                  entry([](TimeEntry& e) {
                      e.projectId = "";
                      e.taskId = "";
                  })},
        EntryCase{"wrong_types",
                  R"({"id":"e1","project_id":5,"task_id":true,"project_name":["x"],"task_label":{},"note":null,
                      "started_at":1700000000,"duration_seconds":"90"})",
                  entry([](TimeEntry&) {})},
        EntryCase{"fractional_duration", R"({"id":"e1","duration_seconds":90.5})", entry([](TimeEntry&) {})},
        EntryCase{"whole_double_duration", R"({"id":"e1","duration_seconds":90.0})",
                  entry([](TimeEntry& e) { e.durationSeconds = 90; })},
        EntryCase{"date_alone_start", R"({"id":"e1","started_at":"2026-03-02"})", entry([](TimeEntry&) {})},
        EntryCase{"offset_start", R"({"id":"e1","started_at":"2026-03-02T10:00:00+01:00"})",
                  entry([](TimeEntry& e) { e.startedAt = utc(2026, 3, 2, 9, 0, 0); })}),
    [](const auto& info) { return caseName(info.param.name); });

struct LanguageGuard {
    explicit LanguageGuard(const char* language) {
        Settings::setValue(SettingsKey::language, QString::fromLatin1(language));
    }
    ~LanguageGuard() { Settings::remove(SettingsKey::language); }
};

TEST(TimeEntryLabel, JoinsProjectAndTaskElseNoteElseWithoutProject) {
    LanguageGuard english("en");
    auto e = [](const char* json) { return TimeEntry::fromJson(obj(json))->label().toStdString(); };
    EXPECT_EQ(e(R"({"id":"a","project_name":"Site","task_label":"Design","note":"n"})"), "Site \u00B7 Design");
    EXPECT_EQ(e(R"({"id":"a","project_name":"","task_label":"Design"})"), "Design");
    EXPECT_EQ(e(R"({"id":"a","project_name":"Site"})"), "Site");
    EXPECT_EQ(e(R"({"id":"a","note":"Call with Mari"})"), "Call with Mari");
    EXPECT_EQ(e(R"({"id":"a"})"), "Without a project");
    LanguageGuard estonian("et");
    EXPECT_EQ(e(R"({"id":"a"})"), "Projektita");
}

// ---- timer state ----

TEST(TimerStateReader, SkewReviewAndActiveEntry) {
    const QDateTime local = utc(2026, 3, 2, 9, 0, 0);
    auto read = [&](const char* json) { return TimerState::fromJson(obj(json), local); };

    const auto full = read(R"({"enabled":true,"server_now":"2026-03-02T09:00:42.900Z",
                               "active":{"id":"e1","started_at":"2026-03-02T08:00:00Z"},"review":[{},1,"x"]})");
    EXPECT_TRUE(full.enabled);
    ASSERT_TRUE(full.active);
    EXPECT_EQ(full.active->id, "e1");
    EXPECT_EQ(full.awaitingReview, 3);
    EXPECT_DOUBLE_EQ(full.clockSkew, 42.0);

    EXPECT_DOUBLE_EQ(read(R"({"server_now":"2026-03-02T08:59:00+00:00"})").clockSkew, -60.0);

    const auto bare = read(R"({"enabled":"yes","active":null,"review":{"count":4}})");
    EXPECT_FALSE(bare.enabled);
    EXPECT_FALSE(bare.active);
    EXPECT_EQ(bare.awaitingReview, 0);
    EXPECT_DOUBLE_EQ(bare.clockSkew, 0.0);

    EXPECT_FALSE(read(R"({"active":{"project_id":"p"}})").active) << "an entry without id is no entry";
    EXPECT_DOUBLE_EQ(read(R"({"server_now":"2026-03-02"})").clockSkew, 0.0);
}

// ---- notifications ----

struct NotificationCase {
    const char* name;
    const char* json;
    std::optional<CorvaleNotification> expected;
};

class NotificationReader : public ::testing::TestWithParam<NotificationCase> {};

TEST_P(NotificationReader, ReadsKeyByKey) {
    const auto& c = GetParam();
    EXPECT_EQ(CorvaleNotification::fromJson(obj(c.json)), c.expected);
}

CorvaleNotification note(std::function<void(CorvaleNotification&)> fill) {
    CorvaleNotification n;
    n.id = "n1";
    n.title = "T";
    fill(n);
    return n;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NotificationReader,
    ::testing::Values(
        NotificationCase{"minimal", R"({"id":"n1","title":"T"})", note([](auto&) {})},
        NotificationCase{"no_title", R"({"id":"n1","message":"m"})", std::nullopt},
        NotificationCase{"no_id", R"({"title":"T"})", std::nullopt},
        NotificationCase{"camel_keys",
                         R"({"id":"n1","title":"T","agentId":"temsa","message":"m","tone":"warning","to":"",
                             "chatSessionId":"c1","unknown":1})",
                         note([](auto& n) {
                             n.agentId = "temsa";
                             n.message = "m";
                             n.tone = "warning";
                             n.to = "";
                             n.chatSessionId = "c1";
                         })},
        NotificationCase{"snake_keys", R"({"id":"n1","title":"T","agent_id":"rulo","chat_session_id":"c2"})",
                         note([](auto& n) {
                             n.agentId = "rulo";
                             n.chatSessionId = "c2";
                         })},
        NotificationCase{"null_camel_hides_snake",
                         R"({"id":"n1","title":"T","agentId":null,"agent_id":"rulo","chatSessionId":7,
                             "chat_session_id":"c2"})",
                         note([](auto&) {})},
        NotificationCase{"wrong_types", R"({"id":"n1","title":"T","message":3,"tone":null,"to":{}})",
                         note([](auto&) {})}),
    [](const auto& info) { return caseName(info.param.name); });

// ---- approvals ----

TEST(ApprovalReader, WeightDetailsAndRequiredAction) {
    auto read = [](const char* json) { return CorvaleApproval::fromJson(obj(json), QStringLiteral("asked")); };

    const auto full = read(R"({"id":"other","action":"Send invoice","agent":"temsa","rationale":"r",
                               "payload":"  line\n ","reversible":false,"risk":"low","canDecide":true})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, "asked") << "the id asked for wins";
    EXPECT_EQ(full->action, "Send invoice");
    EXPECT_EQ(full->agent, "temsa");
    EXPECT_EQ(full->details, QStringLiteral("  line\n ")) << "kept untrimmed";
    EXPECT_TRUE(full->isWeighty);
    EXPECT_TRUE(full->canDecide);

    struct Weight {
        const char* json;
        bool weighty;
    };
    for (const auto& w :
         {Weight{R"({"action":"a","reversible":true,"risk":"high"})", true},
          Weight{R"({"action":"a","risk":"High"})", false},
          Weight{R"({"action":"a","reversible":"false","risk":"low"})", false},
          Weight{R"({"action":"a","reversible":null,"risk":"high"})", true}, Weight{R"({"action":"a"})", false}})
        EXPECT_EQ(read(w.json)->isWeighty, w.weighty) << w.json;

    const auto bare = read(R"({"action":"a","payload":" \n\t ","canDecide":"yes","agent":1})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->details);
    EXPECT_FALSE(bare->canDecide);
    EXPECT_EQ(bare->agent, "");
    EXPECT_FALSE(read(R"({"action":"a","payload":5})")->details);

    for (const char* bad : {R"({})", R"({"action":null})", R"({"action":1})"}) {
        const auto r = read(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind, ClientError::Kind::badResponse);
    }
}

// ---- choices ----

TEST(ChatChoiceList, KeepsOnlyLabelledElementsInOrder) {
    const auto list = ChatChoice::list(val(R"(["", "Yes", {"label":""}, {"label":"Later","ref":""}, 5,
                                               {"label":"Pick","ref":"r1","x":1}, {"ref":"r2"}, null, ["x"]])"));
    const QList<ChatChoice> expected{{"Yes", std::nullopt}, {"Later", std::nullopt}, {"Pick", "r1"}};
    EXPECT_EQ(list, expected);
    for (const char* notList : {R"(null)", R"({"label":"x"})", R"("Yes")", R"(3)"})
        EXPECT_TRUE(ChatChoice::list(val(notList)).isEmpty()) << notList;
    EXPECT_TRUE(ChatChoice::list(QJsonValue(QJsonValue::Undefined)).isEmpty());
}

// ---- board report ----

TEST(DorakReportReader, ListsAreAllOrNothingAndEntriesNeedTheirKey) {
    const auto generated = utc(2026, 3, 2, 7, 0, 0);
    const auto r = DorakReport::fromJson(obj(R"({"healthScore":72,"healthLine":"Steady","narrative":"n",
        "positives":["a","b"],
        "concerns":[{"title":"Cash","detail":"low"},{"detail":"no title"},{"title":"Churn","detail":3}],
        "recommendedActions":[{"action":"Call","owner":"Mari","priority":"high","expectedImpact":"+5%"},
                              {"owner":"nobody"},{"action":"Hire"}]})"),
                                         generated);
    EXPECT_EQ(r.healthScore, 72);
    EXPECT_EQ(r.healthLine, "Steady");
    EXPECT_EQ(r.positives, QStringList({"a", "b"}));
    const QList<DorakReport::Concern> concerns{{"Cash", "low"}, {"Churn", ""}};
    EXPECT_EQ(r.concerns, concerns);
    const QList<DorakReport::Recommendation> recs{{"Call", "Mari", "high", "+5%"}, {"Hire", "", "", ""}};
    EXPECT_EQ(r.recommendations, recs);
    EXPECT_EQ(r.generatedAt, generated);

    const auto mixed = DorakReport::fromJson(
        obj(R"({"healthScore":72.5,"positives":["a",1,"b"],"concerns":[{"title":"x"},"y"],"recommendedActions":{}})"),
        std::nullopt);
    EXPECT_EQ(mixed.healthScore, 0);
    EXPECT_TRUE(mixed.positives.isEmpty());
    EXPECT_TRUE(mixed.concerns.isEmpty()) << "one non-object empties the list";
    EXPECT_TRUE(mixed.recommendations.isEmpty());

    EXPECT_EQ(DorakReport::fromJson(QJsonObject{}, std::nullopt), DorakReport{});
}

// ---- personas and strict readers ----

TEST(CorvaleAgentRaw, RoundTripsExactIdsOnly) {
    QStringList ids;
    for (CorvaleAgent a : CorvaleAgents::all) {
        ids.append(CorvaleAgents::rawValue(a));
        EXPECT_EQ(CorvaleAgents::fromRaw(CorvaleAgents::rawValue(a)), a);
    }
    EXPECT_EQ(ids, QStringList({"dorak", "temsa", "rulo", "yvra"}));
    QStringList names;
    for (CorvaleAgent a : CorvaleAgents::all)
        names << CorvaleAgents::capitalisedName(a) + "/" + CorvaleAgents::estonianGenitive(a);
    EXPECT_EQ(names, QStringList({"Dorak/Doraki", "Temsa/Temsa", "Rulo/Ruloe", "Yvra/Yvrai"}));
    EXPECT_EQ(CorvaleAgents::fromRaw("yvra"), CorvaleAgent::yvra);
    for (const char* bad : {"Yvra", "DORAK", " dorak", "", "person"})
        EXPECT_FALSE(CorvaleAgents::fromRaw(QString::fromLatin1(bad))) << bad;
}

TEST(JsonInteger, AcceptsWholeNumbersThatFit) {
    EXPECT_EQ(Json::integer(val("0")), 0);
    EXPECT_EQ(Json::integer(val("-3")), -3);
    EXPECT_EQ(Json::integer(val("4e3")), 4000);
    EXPECT_EQ(Json::integer(val("9007199254740993")), 9007199254740993LL);
    EXPECT_FALSE(Json::integer(val("1e300")));
    EXPECT_FALSE(Json::integer(val("0.5")));
    EXPECT_FALSE(Json::integer(val("true")));
    EXPECT_FALSE(Json::integer(val(R"("5")")));
    EXPECT_FALSE(Json::object("[1]"));
    EXPECT_FALSE(Json::object("{broken"));
    EXPECT_FALSE(Json::object(""));
}

} // namespace
