// Where the program's profile lives: the company's name (the profile's folder), the
// application's (the file's; the program's title, as the resources give it), and
// the key path of its root, as the Windows registry would name it.
#pragma once

#define PROFILE_COMPANY "Corvane"
#define PROFILE_APPLICATION "Wendlow"
#define PROFILE_ROOT "Software\\" PROFILE_COMPANY "\\" PROFILE_APPLICATION
