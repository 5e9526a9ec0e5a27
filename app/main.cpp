#include "app/Velmora.h"

int main(int /*argc*/, char** /*argv*/)
{
    Velmora app;
    app.Run();
    return 0;
}
