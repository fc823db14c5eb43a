#pragma once

#include <QString>
#include <QUrl>

// Scanners of the command line (arguments after the program name, in order):
// each returns its first match.

// A single sign-on link (any path and query), or an invalid address.
QUrl findSsoUrlArgument(int argc, char** argv);
// A listen-together link in either form, or an invalid address.
QUrl findTogetherUrlArgument(int argc, char** argv);
// The canonical path of an existing, supported local file; options ("-...")
// are never files. Empty when there is none.
QString findOpenFileArgument(int argc, char** argv);
