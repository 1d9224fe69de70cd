// cloakline: the desktop program. Everything but main lives in desktop/.
#include "desktop/Desktop.h"

int main(int argc, char** argv) {
    return cl::desktop::runCloakline(argc, argv);
}
