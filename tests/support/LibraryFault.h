#pragma once

#include <QString>

// Makes the program's own database connection (the default one) refuse
// writes as a failing disk would, without permissions (tests may run as
// root): full() caps the file at its present size, so a write that needs a
// new page fails with "database or disk is full"; readOnly() refuses every
// write with "attempt to write a readonly database". lift() undoes both.
namespace LibraryFault {

bool full();
bool readOnly();
bool lift();

// A track whose title alone needs a page of its own, so that storing it
// always takes a new page.
QString pageSizedTitle();

} // namespace LibraryFault
