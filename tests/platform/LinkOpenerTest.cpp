#include "platform/LinkOpener.h"

#include <gtest/gtest.h>

namespace {

struct LinkCase {
    const char* name;
    const char* url;
    bool opens;
};

class OpeningLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(OpeningLinks, OnlyWebAddressesReachTheDesktop) {
    RecordedLinks recorded;
    const QUrl url(QString::fromUtf8(GetParam().url));
    EXPECT_EQ(LinkOpener::open(url), GetParam().opens);
    EXPECT_EQ(recorded.links.size(), GetParam().opens ? 1 : 0);
    if (GetParam().opens && !recorded.links.isEmpty()) {
        EXPECT_EQ(recorded.links.first(), url);
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, OpeningLinks,
                         ::testing::Values(LinkCase{"Https", "https://acme.example/approvals", true},
                                           LinkCase{"Http", "http://127.0.0.1:8080/settings?x=1", true},
                                           LinkCase{"UpperCaseScheme", "HTTPS://acme.example/", true},
                                           LinkCase{"File", "file:///etc/passwd", false},
                                           LinkCase{"Script", "javascript:alert(1)", false},
                                           LinkCase{"Mail", "mailto:someone@acme.example", false},
                                           LinkCase{"OwnScheme", "onyracorvale://ask?q=hi", false},
                                           LinkCase{"NoHost", "https:///settings", false},
                                           LinkCase{"Relative", "/settings", false}, LinkCase{"Empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
