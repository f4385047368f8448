// The built-in prelude of every page: nothing of its own yet.
export {};
