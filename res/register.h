// Makes the program's resources known to the platform layer; call once at start.
#pragma once

void RegisterWendlowResources();
