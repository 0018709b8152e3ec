#pragma once

// A fake workspace on 127.0.0.1 that the client is pointed at, with a desktop key in the
// environment that the workspace accepts; it issues "tok-1", "tok-2", ... and refuses any other bearer.

#include "support/FakeWorkspace.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Settings.h"

#include <QCoroTask>
#include <gtest/gtest.h>

struct WorkspaceFixture : ::testing::Test {
    FakeWorkspace server{{WorkspaceLink::desktopKey}, FakeWorkspace::Tokens::numbered};

    void SetUp() override {
        server.connect();
        QCoro::waitFor(CorvaleClient::reset());
    }
    void TearDown() override {
        QCoro::waitFor(CorvaleClient::reset());
        server.disconnect();
    }

    // Answers every later request to the target with this reply, whatever was scripted before.
    void replace(const QByteArray& method, const QString& target, int status, const QByteArray& body) {
        server.onHandler(method, target, [=](const RecordedRequest&) { return CannedReply::json(status, body); });
    }

    // Requests other than the token exchange.
    QList<RecordedRequest> calls() const {
        QList<RecordedRequest> out;
        for (const auto& r : server.requests())
            if (r.path != u"/api/auth/desktop/token")
                out.append(r);
        return out;
    }
};
