-- Migration environment of the KELDARY catalogue.
--
-- The program runs this on the connection it opened the catalogue with, inside
-- the one transaction of the opening, before it stamps a revision or runs the
-- pending revision scripts of versions/. That connection has foreign keys
-- switched on, and SQLite cannot switch them off inside a transaction; table
-- rebuilds drop and re-create tables that other rows still reference, so the
-- checks are deferred to the commit, where every reference must hold again.
PRAGMA defer_foreign_keys = ON;
