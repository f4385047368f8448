import * as lunapi from "lunapi";
globalThis.lunapi = lunapi;
