/*
 * Drives the button binder through its start-up hook and checks how often it scans, what it binds
 * and what a click opens. A Recorder puts its own callbacks and a 5 ms interval into the settings,
 * which has to happen before makeApplication() because making the application starts the scanning.
 * settle() then runs the event loop until the scans have come to rest, and the cases compare the
 * recorded attempts and openings. The callbacks hold the Recorder's address, so it must stay in
 * place while they can be called.
 */
#include "protocols/ProtocolConfigButtonBinder.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace rq6protocols;

// Each case runs in a process of its own, so the start-up hook runs once per case when the application is made.
namespace {

struct Opened {
    QString host;
    int port;
    QWidget *parent;
};

struct Recorder {
    std::vector<int> scans;
    std::vector<Opened> opened;
    std::function<void(int)> onScan;

    void install()
    {
        ProtocolConfigButtonBinderSettings settings;
        settings.intervalMs = 5;
        settings.onScan = [this](int attempt) {
            scans.push_back(attempt);
            if (onScan)
                onScan(attempt);
        };
        settings.factory = [this](const QString &host, int port, QWidget *parent) {
            opened.push_back({host, port, parent});
            return new QWidget;
        };
        setProtocolConfigButtonBinderSettings(settings);
    }
};

std::unique_ptr<QApplication> makeApplication()
{
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals of this function.
    static int argc = 1;
    static char name[] = "protocols_button_binder_test";
    static char *argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// Runs events for a while after the scans came to rest.
void settle(const Recorder &recorder, size_t atLeast)
{
    QDeadlineTimer deadline(20000);
    while (recorder.scans.size() < atLeast && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // At a 5 ms interval, 300 ms leaves room for dozens of further scans, so one that should not
    // happen would show up in the count.
    QDeadlineTimer quiet(300);
    while (!quiet.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

QWidget *windowWithButton(QPushButton **button, const char *host)
{
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    auto *hostEdit = new QLineEdit(QString::fromUtf8(host));
    hostEdit->setObjectName("centerHostEdit");
    layout->addWidget(hostEdit);
    *button = new QPushButton("open");
    (*button)->setObjectName("protocolConfigButton");
    layout->addWidget(*button);
    return window;
}

} // namespace

TEST(ButtonBinder, WithoutAButtonScansFortyOneTimesThenStops)
{
    Recorder recorder;
    recorder.install();
    auto app = makeApplication();
    settle(recorder, 41);
    ASSERT_EQ(recorder.scans.size(), 41u);
    for (int i = 0; i <= 40; ++i)
        EXPECT_EQ(recorder.scans[static_cast<size_t>(i)], i);
}

TEST(ButtonBinder, ButtonShownLaterIsBoundOnce)
{
    Recorder recorder;
    QPushButton *button = nullptr;
    std::unique_ptr<QWidget> window;
    recorder.onScan = [&](int attempt) {
        if (attempt == 5)
            window.reset(windowWithButton(&button, "  "));
    };
    recorder.install();
    auto app = makeApplication();
    settle(recorder, 6);
    // The window appeared just before the sixth scan, which bound it and ended the scanning.
    EXPECT_EQ(recorder.scans, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->property("rq6_protocol_config_bound").toBool());
    button->click();
    button->click();
    ASSERT_EQ(recorder.opened.size(), 2u);
    // The host field holds only blanks and the window has no port box, so both values are the
    // defaults.
    EXPECT_EQ(recorder.opened[0].host, "127.0.0.1");
    EXPECT_EQ(recorder.opened[0].port, 50051);
    EXPECT_EQ(recorder.opened[0].parent, window.get());

    // A later scan finds the marked button and does not connect it again.
    bindProtocolConfigButtons(0);
    // A second connection would make this click count twice and bring the total to 4.
    button->click();
    EXPECT_EQ(recorder.opened.size(), 3u);
}

TEST(ButtonBinder, MarkedButtonIsLeftAloneAndEndsTheScan)
{
    Recorder recorder;
    recorder.install();
    auto app = makeApplication();
    QPushButton *button = nullptr;
    std::unique_ptr<QWidget> window(windowWithButton(&button, "10.0.0.5"));
    auto *port = new QSpinBox(window.get());
    port->setObjectName("centerPortSpinBox");
    // The range comes first: a QSpinBox stops at 99 by default and would cut 6000 down to that.
    port->setRange(1, 65535);
    port->setValue(6000);
    // Set before settle() runs any events, so scan 0 already meets the mark.
    button->setProperty("rq6_protocol_config_bound", true);
    settle(recorder, 1);
    EXPECT_EQ(recorder.scans, std::vector<int>{0});
    button->click();
    EXPECT_TRUE(recorder.opened.empty());

    // With the mark cleared, a direct scan binds the button, and the click takes host and port
    // from the window's fields.
    button->setProperty("rq6_protocol_config_bound", false);
    bindProtocolConfigButtons(3);
    button->click();
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0].host, "10.0.0.5");
    EXPECT_EQ(recorder.opened[0].port, 6000);
}
