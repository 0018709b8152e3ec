#pragma once

#include "characters/BalloonStatus.h"
#include "workspace/WireTypes.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class BalloonText;
class ElidedLabel;
class GlassSurface;
class LinkRow;
class PillButton;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QScrollArea;
class QVBoxLayout;
class Spinner;
class SymbolButton;
class SymbolView;

// The speech balloon: a card (status, title, close button, message, detail, links, choices, the
// approval buttons and a hint) over an input bar, each on its own glass surface. It knows nothing of
// the workspace; its owner fills it and listens to its signals.
class BalloonView : public QWidget {
    Q_OBJECT
public:
    static constexpr int balloonWidth = 290;
    static constexpr int cardRowWidth = 266; // card minus its side insets
    static constexpr int textWidth = 262;    // wrapping width of message and detail
    static constexpr int inputBarHeight = 36;
    static constexpr int surfaceGap = 8;

    // An approval shown in the balloon; the comment is the trimmed input, or nothing when empty.
    struct Decision {
        std::function<void(std::optional<QString>)> approve;
        std::function<void()> review;
        std::function<void(std::optional<QString>)> decline;
    };

    // A read-only picture of what the balloon shows, for its owner and for tests.
    struct State {
        BalloonStatus status = BalloonStatus::plain;
        QString iconSymbol; // empty while hidden
        bool spinnerVisible = false;
        bool spinning = false;
        QString title;
        QString message;
        bool messageMuted = false;
        bool messageSelectable = true;
        bool clickable = false;
        std::optional<QString> hint;   // when shown
        std::optional<QString> detail; // when shown
        QStringList links;             // titles as shown
        QList<QUrl> linkUrls;
        QList<QStringList> chipRows; // chip titles per row; a pull-down is listed by its title
        std::optional<QString> pullDownTitle;
        QStringList pullDownItems;
        bool decisionShown = false;
        bool decisionEnabled = false;
        bool inputHidden = false;
        bool inputEnabled = true;
        QString input;
        QString placeholder;
        bool sendVisible = true;
        bool sendEnabled = false;
    };

    explicit BalloonView(QWidget* parent = nullptr);
    ~BalloonView() override;

    // ---- what the owner answers (what the user did comes as signals) ----
    std::function<bool(const QMimeData*)> onDrop;
    std::function<void(const ChatChoice&)> onChoice;
    // Which drags the balloon takes: what the capture module can read.
    std::function<bool(const QMimeData*)> isDroppable;
    // Opens a link row's address (the shared link opener); web addresses only ever reach it.
    std::function<bool(const QUrl&)> openLink;

    // ---- operations ----
    void present(const QString& text, BalloonStatus status, const std::optional<QString>& hint = std::nullopt,
                 bool clickable = false, bool muted = false);
    void showThinking();
    void setTitle(const QString& title);
    void setInputHidden(bool hidden);
    bool isInputHidden() const;
    void setPlaceholder(const QString& placeholder);
    void focusInput();
    void showDecision(const QString& action, const std::optional<QString>& detail,
                      const std::optional<QString>& warning, Decision decision);
    void decisionSending();
    void decisionFailed(const QString& text);
    void showLinks(const QList<WebLink>& links);
    void showChoices(const QList<ChatChoice>& choices, std::function<void(const ChatChoice&)> onPick);

    bool isClickable() const { return m_clickable; }
    bool hasDecision() const { return m_decision.has_value(); }
    const QList<ChatChoice>& choices() const { return m_choices; }
    State state() const;

    // The tallest the balloon may grow (the screen's visible height); past it the message scrolls.
    void setHeightLimit(int height);
    // The height the balloon needs at its fixed width.
    int fittingHeight() const;

    // ---- user actions (also reached by tests) ----
    void submitAction();
    void closeAction();
    void textClicked();
    void approveAction();
    void reviewAction();
    void declineAction();
    void chipPicked(int index);
    void menuPicked(const QVariant& representedObject);

    // Parts for the owner's placement and for tests.
    GlassSurface* cardSurface() const { return m_cardSurface; }
    GlassSurface* inputSurface() const { return m_inputSurface; }
    QLineEdit* inputField() const { return m_input; }
    QMenu* pullDownMenu() const;

signals:
    // The balloon's size may have changed (content was replaced).
    void contentChanged();
    // The user sent what they typed (trimmed, never empty).
    void submitted(const QString& text);
    void messageClicked();
    void closeRequested();
    void filesOver(bool over);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildCard(QWidget* card);
    void buildInputBar(QWidget* bar);
    void setStatus(BalloonStatus status);
    void endDecision();
    void setDecisionEnabled(bool enabled);
    void updateSendButton();
    void updateCursors();
    void updateMessageHeight(bool laidOutMore = false);
    void pick(int index);
    std::optional<QString> comment() const;
    void contentDidChange();

    BalloonStatus m_status = BalloonStatus::plain;
    bool m_clickable = false;
    bool m_muted = false;
    std::optional<Decision> m_decision;
    QList<ChatChoice> m_choices;
    int m_heightLimit = 0;
    bool m_freshMessage = true; // the next measure shows the message from its top
    int m_scrollEnd = 0;
    bool m_followEnd = false;

    GlassSurface* m_cardSurface = nullptr;
    GlassSurface* m_inputSurface = nullptr;
    SymbolView* m_statusIcon = nullptr;
    Spinner* m_spinner = nullptr;
    ElidedLabel* m_titleLabel = nullptr;
    SymbolButton* m_closeButton = nullptr;
    QScrollArea* m_messageScroll = nullptr;
    BalloonText* m_messageLabel = nullptr;
    QLabel* m_detailLabel = nullptr;
    QWidget* m_linkList = nullptr;
    QVBoxLayout* m_linkLayout = nullptr;
    QWidget* m_choiceList = nullptr;
    QVBoxLayout* m_choiceLayout = nullptr;
    QPointer<QMenu> m_pullDownMenu;
    QPointer<PillButton> m_pullDownButton;
    QWidget* m_decisionRow = nullptr;
    PillButton* m_approveButton = nullptr;
    PillButton* m_reviewButton = nullptr;
    PillButton* m_declineButton = nullptr;
    ElidedLabel* m_hintLabel = nullptr;
    QLineEdit* m_input = nullptr;
    SymbolButton* m_sendButton = nullptr;
    QString m_detailText;
};
