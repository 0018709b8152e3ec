#include "platform/FrontmostApp.h"

namespace {
class NoFrontmostApp final : public FrontmostApp {
public:
    std::optional<FrontmostAppInfo> current() override { return std::nullopt; }
    bool canSeeOtherApps() const override { return false; }
};
} // namespace

FrontmostApp& FrontmostApp::system() {
    static NoFrontmostApp app;
    return app;
}
