// Start-up of Vantrel: the application object, its icon, the main window and the event loop.
// The program reads no arguments, files or settings of its own.
#include "app/application.h"
#include "app/resources.h"
#include "app/start_up.h"
#include "u_vantrel.h"

int main(int argc, char** argv) {
    vantrel::Application app(argc, argv);
    // Window and taskbar take the application's icon.
    vantrel::Application::setWindowIcon(vantrel::applicationIcon());
    return vantrel::runMainWindow(app, vantrel::f_vantrel);
}
