// Every view is built in the web view at run time; the build only writes the empty shell.
export const ssr = false;
export const prerender = true;
