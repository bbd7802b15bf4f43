/*
 * Provides assertion macros for coroutine tests. Each one records its result through the same
 * QTest functions that QVERIFY, QCOMPARE and QFAIL use, then leaves the coroutine with co_return
 * on failure. Wrapping each macro in do/while(false) makes it one statement, so it works inside an
 * unbraced if/else.
 */
#pragma once

// QVERIFY/QCOMPARE `return` on failure, which a coroutine cannot do. These co_return
// instead; drive the coroutine from the test slot with QCoro::waitFor(...).
#include <QTest>

// `qVerify` returns false when the check fails, after the failure has been recorded. Only then
// does the coroutine end.
#define CO_VERIFY(statement)                                                                       \
    do {                                                                                           \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__))     \
            co_return;                                                                             \
    } while (false)

#define CO_VERIFY2(statement, description)                                                         \
    do {                                                                                           \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, description, __FILE__, __LINE__)) \
            co_return;                                                                             \
    } while (false)

// `qCompare` picks its overload from the argument types, just as QCOMPARE does.
#define CO_COMPARE(actual, expected)                                                               \
    do {                                                                                           \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__))            \
            co_return;                                                                             \
    } while (false)

// Records the failure and then always ends the coroutine.
#define CO_FAIL(message)                                                                           \
    do {                                                                                           \
        QTest::qFail(message, __FILE__, __LINE__);                                                 \
        co_return;                                                                                 \
    } while (false)
