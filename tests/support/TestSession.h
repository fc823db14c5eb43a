#pragma once

#include <QString>

// Puts the process-wide session into a state for a test.
class TestSession
{
public:
    TestSession() = delete;

    // Signs in with `token`, or signs out when it is empty.
    static void signIn(const QString& token);
};
