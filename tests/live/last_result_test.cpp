#include "live/LastResult.h"

#include <gtest/gtest.h>

using namespace rq6ui;

namespace {

// A result stays the last one received from the loss of the connection until a new result arrives: the link coming
// back (with only triggered runs nothing follows it) does not make it current again.
TEST(LastResult, StaysTheLastOneReceivedUntilANewResultArrives) {
    LastResult last;
    int changes = 0;
    QObject::connect(&last, &LastResult::changed, [&changes] { ++changes; });

    last.connectionLost();
    EXPECT_FALSE(last.stale()) << "nothing shown, nothing to mark";

    const QDateTime first(QDate(2026, 12, 17), QTime(10, 28, 6));
    last.arrived(first);
    EXPECT_FALSE(last.stale());
    last.connectionLost();
    last.connectionLost();
    EXPECT_TRUE(last.stale());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(last.receivedAt(), first);
    EXPECT_TRUE(last.markText().contains(QStringLiteral("10:28:06"))) << last.markText().toStdString();

    // the link is back and nothing ran: still the old result
    EXPECT_TRUE(last.stale());

    last.arrived(first.addSecs(60));
    EXPECT_FALSE(last.stale());
    EXPECT_EQ(changes, 2);

    last.connectionLost();
    last.forget();
    EXPECT_FALSE(last.stale());
    EXPECT_FALSE(last.receivedAt().isValid());
    last.connectionLost();
    EXPECT_FALSE(last.stale()) << "a forgotten result is not marked again";
    EXPECT_EQ(changes, 4);
}

} // namespace
