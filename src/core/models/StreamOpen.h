#pragma once

#include <QString>

// The answer to starting a stream.
struct StreamOpen
{
    QString ws; // "ws://" or "wss://" media address
    QString mediaToken;
};
