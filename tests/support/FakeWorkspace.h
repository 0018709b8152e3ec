#pragma once

// The fake workspace the suites talk to: a FakeServer on 127.0.0.1 that accepts a desktop key, and the app
// pointed at it (its address in the settings, the key in the environment).

#include "FakeServer.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Settings.h"

#include <optional>

// While this lives the app counts as connected to the address: the settings hold it and the environment a
// desktop key. The default address is a port on this computer where nothing answers.
class WorkspaceLink {
public:
    static constexpr auto desktopKey = "desk-key";

    explicit WorkspaceLink(const QString& address = QStringLiteral("http://127.0.0.1:9"),
                           const QByteArray& key = desktopKey) {
        qputenv("CORVALE_DESKTOP_KEY", key);
        Settings::setValue(SettingsKey::corvaleURL, address);
    }
    ~WorkspaceLink() {
        qunsetenv("CORVALE_DESKTOP_KEY");
        Settings::remove(SettingsKey::corvaleURL);
    }
    WorkspaceLink(const WorkspaceLink&) = delete;
    WorkspaceLink& operator=(const WorkspaceLink&) = delete;
};

// A fake server that speaks workspace authentication for the given desktop keys. Its key exchange issues
// "tok" from a scripted route, or with `numbered` the server's own "tok-1", "tok-2", ...
class FakeWorkspace : public FakeServer {
public:
    enum class Tokens { scripted, numbered };

    explicit FakeWorkspace(QByteArrayList keys = {WorkspaceLink::desktopKey}, Tokens tokens = Tokens::scripted) {
        requireAuth(std::move(keys));
        if (tokens == Tokens::scripted)
            serveToken();
    }
    // The key exchange answers "tok", good for 15 minutes (again after clearRoutes).
    void serveToken() { onJson("POST", tokenPath, 200, R"({"access_token":"tok","expires_in":900})"); }

    // Points the app at this workspace with a key it accepts, with no token cached from before.
    void connect() {
        CorvaleClient::TokenStore::shared().clear();
        m_link.emplace(baseUrl());
    }
    void disconnect() {
        m_link.reset();
        CorvaleClient::TokenStore::shared().clear();
    }

private:
    std::optional<WorkspaceLink> m_link;
};
