/*
 * Constructs the QApplication from the command line and returns status 0.
 */
#include "app/gui/entry.h"

#include <QApplication>

namespace keldary {

int run_main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return 0;
}

}  // namespace keldary
