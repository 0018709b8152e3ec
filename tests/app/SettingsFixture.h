#pragma once

// A settings model over fakes: a workspace and an Ollama server on 127.0.0.1, a keyring in memory,
// a login item in memory, and a recorder that sees no real window system.

#include "activity/ActivityRecorder.h"
#include "app/SettingsModel.h"
#include "platform/KeyStore.h"
#include "support/FakeClock.h"
#include "support/FakeFrontmostApp.h"
#include "support/FakeIdleTime.h"
#include "support/FakeLoginItem.h"
#include "support/FakeWorkspace.h"
#include "support/MemoryKeyStore.h"
#include "support/Settle.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Keychain.h"
#include "workspace/Settings.h"

#include <QCoroTask>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

struct SettingsFixture : ::testing::Test {
    // Every key a test connects with is one the workspace accepts.
    FakeWorkspace workspace{
        {"cdk_secret", "cdk_new", "cdk_old", "cdk_x", "cdk", "cdk_from_link", "cdk_k", "cdk_0123456789", "cdk_9"}};
    FakeServer ollama;
    MemoryKeyStore keys;
    KeyStore* previousKeys = nullptr;
    FakeClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
    FakeFrontmostApp frontmost;
    FakeIdleTime idle;
    FakeLoginItem loginItem;
    std::unique_ptr<ActivityRecorder> recorder;
    QStringList steps; // connection-change steps in the order they ran

    void SetUp() override {
        previousKeys = &Keychain::store();
        Keychain::useStore(&keys);
        Settings::setValue(SettingsKey::corvaleURL, workspace.baseUrl());
        Settings::setValue(SettingsKey::ollamaURL, ollama.baseUrl());
        recorder = std::make_unique<ActivityRecorder>(clock, frontmost, idle);
        QCoro::waitFor(CorvaleClient::reset());
    }
    void TearDown() override {
        QCoro::waitFor(CorvaleClient::reset());
        Settings::remove(SettingsKey::corvaleURL, SettingsKey::ollamaURL, SettingsKey::language,
                         SettingsKey::workspaceLanguage, SettingsKey::recordWindowTitles, SettingsKey::reportMinutes,
                         SettingsKey::reportModel, SettingsKey::scale, SettingsKey::notifications,
                         SettingsKey::recordActivity);
        Keychain::useStore(previousKeys);
    }

    void storeKey(const QString& key) {
        ASSERT_TRUE(QCoro::waitFor(Keychain::save(key, QStringLiteral("Corvale OS Desktop Key"))));
    }
    std::optional<QString> key() const { return Keychain::read(QStringLiteral("Corvale OS Desktop Key")); }

    std::unique_ptr<SettingsModel> makeModel(bool linked = true) {
        auto model = std::make_unique<SettingsModel>(clock, loginItem, *recorder);
        model->setConnectionSteps({[this] { steps << QStringLiteral("restart events"); },
                                   [this] { steps << QStringLiteral("refresh language"); },
                                   [this] { steps << QStringLiteral("forget workspace"); }});
        if (linked)
            model->setAppLink(
                {[this] { steps << QStringLiteral("rearm key ended:") + key().value_or(QString()); }, {}, {}});
        return model;
    }

    // Until the model's work with the workspace and the keyring has ended.
    static bool settled(const SettingsModel& model) {
        return settle::until([&] { return !model.isBusy(); });
    }
};
