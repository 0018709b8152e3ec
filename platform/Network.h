#pragma once

class QNetworkAccessManager;

// The one network access manager of the main thread.
QNetworkAccessManager& sharedNetwork();
