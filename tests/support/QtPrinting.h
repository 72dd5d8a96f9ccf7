#pragma once
// Lets GoogleTest print Qt text in failure messages (as text, not as raw bytes); lists of
// text are then printed element by element.
#include <QString>

#include <ostream>

void PrintTo(const QString& text, std::ostream* os);
