// Where the program's profile lives: the company's name (the profile's folder) and
// the key path of its root, as the Windows registry would name it.
#pragma once

#define PROFILE_COMPANY "Corvane"
#define PROFILE_ROOT "Software\\" PROFILE_COMPANY "\\Wendlow"
