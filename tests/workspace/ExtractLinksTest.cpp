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

namespace {

// Streamed in deltas of `step` characters (0: random sizes), every showing must equal cleaning the whole text
// so far from its start.
void expectSameAsWhole(const QString& text, int step, std::mt19937& rng) {
    ChatSession::StreamedText streamed;
    for (qsizetype at = 0; at < text.size();) {
        at = std::min(text.size(), at + (step > 0 ? step : qsizetype(1 + rng() % 40)));
        const QString sofar = text.first(at);
        ASSERT_EQ(streamed.cleaned(sofar), ChatSession::extractLinks(sofar, true).text)
            << "after " << at << " of: " << text.toStdString();
    }
    // The final answer, its links included, as from the whole text; also when it goes on past the streamed text.
    for (const QString& answer : {text, text + QStringLiteral("\nMore [x](/x) https://x.io/q [y](/a)")}) {
        const ChatSession::Answer finished = streamed.finished(answer);
        const ChatSession::Answer whole = ChatSession::extractLinks(answer, false);
        ASSERT_EQ(finished.text, whole.text) << answer.toStdString();
        ASSERT_EQ(finished.links, whole.links) << answer.toStdString();
    }
}

class StreamedTextTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("https://acme.example/corvale"));
    }
    void TearDown() override { Settings::remove(SettingsKey::corvaleURL); }
};

TEST_P(StreamedTextTest, ShowsWhatCleaningTheWholeTextShows) {
    const QString text = QString::fromUtf8(GetParam());
    std::mt19937 rng(7);
    for (int step : {1, 2, 5, 13, 0, 0, 0})
        expectSameAsWhole(text, step, rng);
}

INSTANTIATE_TEST_SUITE_P(
    TrickyTexts, StreamedTextTest,
    ::testing::Values("Intro line\nSee [the report](/reports/q3) today.\nNext line\nand more\n",
                      // a link title over several lines, its bracket opened before a line start
                      "First\n[a title\nover\nlines](/docs/1)\nafter it\nmore",
                      // a bracket that never becomes a link holds the rest back while streaming
                      "Start\nsee [1] here\nthen text\nand [x](/y)\nend",
                      // a bare address at a line start, and one cut by a line end
                      "Lead\nhttps://example.com/a is first\nThen http://x.io\nnext https://y.io/b.\nok",
                      "Lead\nhttp\nhttpx\nhttp is a word\nreally",
                      // runs of line feeds and spaces across line starts, before punctuation
                      "One\n\n\n\nTwo  ,   three\n\n\n\n\nFour .\n  \n\n5 ok",
                      // Markdown at line starts: headings, bullets, bold over a line end
                      "# Title\n## Sub\n- item\n* star\n**bold\nstill** done\n###### six\n####### seven\nz",
                      "Text\n**\n# \n- \nA line\n[](/empty)\nB\n(https://in.parens/x)\nC",
                      // a lone half of a surrogate pair at a line start, Estonian letters, emoji
                      "Õun\n\xF0\x9F\x98\x80 emoji\nÄra\nünd [Šokk](https://x.ee/ž)\nend",
                      "   leading spaces\n\n\nA\n   \n\n", "No line ends at all [x](/y) and https://a.b/c more"));

// Random texts of the tokens that matter, in random deltas.
TEST(StreamedTextRandom, ShowsWhatCleaningTheWholeTextShows) {
    Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("https://acme.example/corvale"));
    const QStringList tokens{
        QStringLiteral("\n"),   QStringLiteral("\n\n\n"), QStringLiteral("["),    QStringLiteral("]"),
        QStringLiteral("]("),   QStringLiteral("/a"),     QStringLiteral(")"),    QStringLiteral("https://x.io/p"),
        QStringLiteral("http"), QStringLiteral(" "),      QStringLiteral("  "),   QStringLiteral("**"),
        QStringLiteral("# "),   QStringLiteral("- "),     QStringLiteral("Word"), QStringLiteral("h"),
        QStringLiteral("."),    QStringLiteral("("),      QStringLiteral("7"),    QStringLiteral("\r")};
    std::mt19937 rng(99);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int length = int(rng() % 40);
        for (int i = 0; i < length; ++i)
            text += tokens[qsizetype(rng() % tokens.size())];
        expectSameAsWhole(text, 0, rng);
        if (::testing::Test::HasFatalFailure())
            break;
    }
    Settings::remove(SettingsKey::corvaleURL);
}

TEST(StreamedTextRandom, StartsOverWhenTheTextIsRewritten) {
    ChatSession::StreamedText streamed;
    const QString first = QStringLiteral("Alpha\nBeta [x](/y)\nGamma\nDelta");
    ASSERT_EQ(streamed.cleaned(first), ChatSession::extractLinks(first, true).text);
    // A delta with an offset replaced the text from an earlier point.
    const QString rewritten = QStringLiteral("Alpha\nBeta is gone\nZeta\nEta");
    EXPECT_EQ(streamed.cleaned(rewritten), ChatSession::extractLinks(rewritten, true).text);
    const QString shorter = QStringLiteral("Alpha");
    EXPECT_EQ(streamed.cleaned(shorter), ChatSession::extractLinks(shorter, true).text);
}

} // namespace
