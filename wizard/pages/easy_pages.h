// easy_pages.h
//
// The easy mode's steps, registered with the page host in one call: the program and the tools
// that make the whole wizard register the same pages in the same way.
//
// Main thread only.
#pragma once

// Registers steps 1 to 8 ("TfrmLinkSource" to "TfrmEsy_SelAccess") with the page host.
void RegisterEasyPages();
