#pragma once

#include "workspace/WireTypes.h"

#include <QAbstractButton>
#include <QUrl>
#include <functional>

// One link under a balloon message: an arrow symbol and the title with the link's host.
class LinkRow : public QAbstractButton {
    Q_OBJECT
public:
    using Opener = std::function<bool(const QUrl&)>;
    LinkRow(const WebLink& link, Opener opener, QWidget* parent = nullptr);

    QUrl url() const { return m_url; }
    // The text the row shows: the host without "www.", after the title unless the title is the host.
    static QString displayTitle(const WebLink& link);
    // Only web addresses leave the program; anything else is ignored.
    bool open();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QUrl m_url;
    Opener m_opener;
    bool m_hovered = false;
};
