// Seeding of the C random generator before the installation code's random
// choices: from the clock in milliseconds, then again from the first number
// that gives, mixed with the time in seconds. Main thread.
#pragma once

void LSeedRandom();
