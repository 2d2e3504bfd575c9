// The roster listing's screens.
#pragma once

// Lists the whole roster and waits at every full page and at the end.
void show_roster();
