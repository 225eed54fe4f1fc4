/*
 * Creates the one bus on first use and hands it to every caller.
 */
#include "QvBus.h"

QvBus *QvBus::instance()
{
    static QvBus bus;
    return &bus;
}
