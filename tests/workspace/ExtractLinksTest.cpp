#include "workspace/ChatSession.h"
#include "workspace/Settings.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <random>

namespace {

struct LinkCase {
    const char* name;
    QString input;
    bool partial;
    QString text;
    QList<WebLink> links;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

WebLink link(const char* title, const char* url) { return {QString::fromUtf8(title), QUrl(QString::fromUtf8(url))}; }

class ExtractLinks : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override {
        Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("https://acme.example/corvale"));
    }
    void TearDown() override { Settings::remove(SettingsKey::corvaleURL); }
};

TEST_P(ExtractLinks, CleansTextAndCollectsLinks) {
    const auto& c = GetParam();
    const auto answer = ChatSession::extractLinks(c.input, c.partial);
    EXPECT_EQ(answer.text, c.text);
    if (!c.partial) {
        ASSERT_EQ(answer.links.size(), c.links.size());
        for (qsizetype i = 0; i < c.links.size(); ++i) {
            EXPECT_EQ(answer.links[i].title, c.links[i].title) << i;
            EXPECT_EQ(answer.links[i].url, c.links[i].url) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtractLinks,
    ::testing::Values(LinkCase{"WorkspaceLinkThenBareAddressBeforeFullStop",
                               "See [the report](/reports/7) and https://example.com/x.",
                               false,
                               "See the report and.",
                               {link("the report", "https://acme.example/corvale/reports/7"),
                                link("example.com", "https://example.com/x")}},
                      LinkCase{"SameAddressTwiceKeepsTheLaterTitle",
                               "[A](https://x.io/p) or [B](https://x.io/p)",
                               false,
                               "A or B",
                               {link("B", "https://x.io/p")}},
                      LinkCase{"BareAddressInParenthesesGoesWithThem",
                               "Read this (https://x.io/a) now",
                               false,
                               "Read this now",
                               {link("x.io", "https://x.io/a")}},
                      LinkCase{"BareAddressAlreadyAMarkdownLink",
                               "[Docs](https://x.io/d) at https://x.io/d",
                               false,
                               "Docs at",
                               {link("Docs", "https://x.io/d")}},
                      LinkCase{"EmptyTitleTakesTheHost",
                               "Here: [](/p/1)",
                               false,
                               "Here:",
                               {link("acme.example", "https://acme.example/corvale/p/1")}},
                      LinkCase{"LinksFollowTheText",
                               "[One](https://a.io) then https://b.io/x and [Two](/two) and https://c.io",
                               false,
                               "One then and Two and",
                               {link("One", "https://a.io"), link("Two", "https://acme.example/corvale/two"),
                                link("b.io", "https://b.io/x"), link("c.io", "https://c.io")}},
                      LinkCase{"MarkdownTidyUp",
                               "## Title\n- one\n* two\n\n\n\n**End** , done .",
                               false,
                               QStringLiteral(u"Title\n• one\n• two\n\nEnd, done."),
                               {}},
                      LinkCase{"HeadingAfterCrLf", "Intro\r\n# Head", false, "Intro\r\nHead", {}},
                      // Unicode white space ends an address, as it would in ICU.
                      LinkCase{"UnicodeSpaceEndsAnAddress",
                               QStringLiteral(u"see https://x.io/a\u2003now"),
                               false,
                               QStringLiteral(u"see \u2003now"),
                               {link("x.io", "https://x.io/a")}},
                      LinkCase{"NumberedReferenceKeptWhenFinal", "As shown [1] here", false, "As shown [1] here", {}},
                      LinkCase{"PartialUnclosedLinkHeldBack", "Look at [the rep", true, "Look at", {}},
                      LinkCase{"PartialClosedLinkShown", "Look at [it](/x) and", true, "Look at it and", {}},
                      LinkCase{"PartialNumberedReferenceCut", "As shown [1] here", true, "As shown", {}},
                      LinkCase{"PartialAddressBeingWritten", "Open https:", true, "Open", {}},
                      LinkCase{"PartialHttpFollowedBySpaceKept", "use http and more", true, "use http and more", {}},
                      // A delta may cut a pair in two; the lone half stays and the links are still found.
                      LinkCase{"LoneSurrogateHalfKeepsLinks",
                               QStringLiteral("a") + QChar(0xD83D) + QStringLiteral(" [x](/y) see https://b.io/c"),
                               false,
                               QStringLiteral("a") + QChar(0xD83D) + QStringLiteral(" x see"),
                               {link("x", "https://acme.example/corvale/y"), link("b.io", "https://b.io/c")}},
                      LinkCase{"PartialLoneSurrogateHalfKeepsClosedLink",
                               QStringLiteral("a") + QChar(0xDE00) + QStringLiteral(" [x](/y) and"),
                               true,
                               QStringLiteral("a") + QChar(0xDE00) + QStringLiteral(" x and"),
                               {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractLinksNoWorkspace, RelativeLinkKeepsItsTitleWithoutLink) {
    Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("http://exa mple.com"));
    const auto answer = ChatSession::extractLinks(QStringLiteral("[Doc](/docs/1) and https://x.io/a"), false);
    Settings::remove(SettingsKey::corvaleURL);
    EXPECT_EQ(answer.text, QStringLiteral("Doc and"));
    ASSERT_EQ(answer.links.size(), 1);
    EXPECT_EQ(answer.links[0].url, QUrl(QStringLiteral("https://x.io/a")));
}

} // namespace

namespace {

// The tidy-up written as the regular expressions it stands for, with ICU's line anchors.
QString tidiedByRegex(QString text) {
    const auto re = [](const char* p) {
        return QRegularExpression(QString::fromUtf8(p), QRegularExpression::UseUnicodePropertiesOption);
    };
    static const QRegularExpression headings = re(R"((*ANY)(?m)^#{1,6} +)"), bullets = re(R"((*ANY)(?m)^[*-] +)"),
                                    beforeMarks = re(R"( +([.,;:!?]))"), spaces = re(R"(  +)"),
                                    breaks = re(R"(\n{3,})");
    text.remove(QStringLiteral("**"));
    text.replace(headings, QString());
    text.replace(bullets, QStringLiteral(u"• "));
    text.replace(beforeMarks, QStringLiteral("\\1"));
    text.replace(spaces, QStringLiteral(" "));
    text.replace(breaks, QStringLiteral("\n\n"));
    return text.trimmed();
}

TEST(ExtractLinksTidyUp, MatchesTheRegularExpressionsOnRandomText) {
    const QString alphabet = QStringLiteral(u"  ####*-\n\n\r.,;:!?ab\u2028\u0085\t###");
    std::mt19937 rng(1234);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int length = int(rng() % 24);
        for (int i = 0; i < length; ++i)
            text += alphabet[qsizetype(rng() % alphabet.size())];
        ASSERT_EQ(ChatSession::extractLinks(text, false).text, tidiedByRegex(text)) << text.toStdString();
    }
}

} // namespace
