// The reference for the idle figures: a bare Qt window that does nothing but, with --timer, read the pointer
// through QCursor::pos() 15 times a second, as a simple desktop pet would.
#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("idle reference"));
    window.resize(100, 100);
    window.show();
    QTimer timer;
    QPoint last;
    QObject::connect(&timer, &QTimer::timeout, [&] { last = QCursor::pos(); });
    if (app.arguments().contains(QStringLiteral("--timer")))
        timer.start(1000 / 15);
    return QApplication::exec();
}
