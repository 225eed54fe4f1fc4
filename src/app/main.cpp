/*
 * Starts the client; the platform is chosen first because QApplication reads it.
 */
#include "DiDurApp.h"

int main(int argc, char **argv)
{
    DiDurApp::choosePlatform();
    DiDurApp app(argc, argv);
    return app.run();
}
