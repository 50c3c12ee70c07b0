// Entry point of the card-dispenser bench console.
#include <cstdio>

#include "display_check.h"
#include "tarkel_demo_app.h"

int main(int argc, char** argv) {
    const std::string noDisplay = tarkel::MissingDisplayReason();
    // Checked before Ctarkel_demoApp constructs the Qt application; status 2 sets this refusal
    // apart from InitInstance's 0.
    if (!noDisplay.empty()) {
        std::fprintf(stderr, "%s\n", noDisplay.c_str());
        return 2;
    }
    Ctarkel_demoApp app(argc, argv);
    return app.InitInstance();
}
