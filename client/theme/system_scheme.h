#pragma once

// Whether the system asks applications for dark colours.
bool systemPrefersDark();
