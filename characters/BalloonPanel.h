#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>

class BalloonView;
class QScreen;

// Where a panel stands beside the character: on the side with more room (the left on a tie), its
// top 36 px above the point 30 % down the character, pushed back inside the visible area. Takes and
// gives Qt's screen coordinates; `visible` empty means "no screen" and stands for the character
// frame grown by 1000 px on every side.
QRect panelFrameBeside(const QRect& character, const QRect& visible, const QSize& size);

// The borderless floating panel that holds the balloon beside the character window. It shows
// without taking the keyboard; it takes it when clicked or when the owner asks (the chat).
class BalloonPanel : public QWidget {
    Q_OBJECT
public:
    explicit BalloonPanel(QWidget* parent = nullptr);
    ~BalloonPanel() override;

    BalloonView* balloon() const { return m_balloon; }

    // Sizes the panel to its balloon and stands it beside the character frame on `screen`.
    void place(const QRect& beside, QScreen* screen);
    // Brings the panel to the front; with makeKey it also takes the keyboard.
    void orderFront(bool makeKey);
    bool isKey() const { return isActiveWindow(); }
    bool acceptsFocus() const;

signals:
    // The user focused the balloon. Taking or giving up the keyboard also has the character window
    // (the panel's parent) re-evaluate its look.
    void becameKey();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setAcceptsFocus(bool accepts);
    void scheduleShape();
    void updateShape();

    BalloonView* m_balloon;
    bool m_wasKey = false;
};
