-- The demonstration database: the observation-mode keywords of each
-- instrument and reference-file type, and per instrument its reference
-- files (file table) with their observation modes (row table).
create table kelm_mode (instrument varchar(10), reference_file_type varchar(10),
                        modes varchar(30))
insert into kelm_mode values ('WFPC2', 'BIA', 'FILTER')
insert into kelm_mode values ('WFPC2', 'BIA', 'DETECTOR')
insert into kelm_mode values ('WFPC2', 'DRK', 'FILTER')
insert into kelm_mode values ('WFPC2', 'DRK', 'DETECTOR')
insert into kelm_mode values ('ACS', 'CCD', 'DETECTOR')
insert into kelm_mode values ('ACS', 'CCD', 'CCDAMP')

create table wfpc2_file (file_name varchar(40), reference_file_type varchar(10),
                         reject_flag char(1), useafter_date datetime,
                         expansion_number int)
insert into wfpc2_file values ('u1a1234bu.r0h', 'BIA', 'N', 'Jan 10 2002', 1)
insert into wfpc2_file values ('u2b5678cu.fits', 'BIA', 'N', 'Feb 1 2002 08:00:00 am', 1)
insert into wfpc2_file values ('u2b9999zu.fits', 'BIA', 'Y', 'Feb 3 2002', 1)
insert into wfpc2_file values ('u3c4321du.fits', 'DRK', 'N', 'Dec 1 2001 06:30:00 pm', 1)

create table wfpc2_row (file_name varchar(40), expansion_number int,
                        filter varchar(10), detector int)
insert into wfpc2_row values ('u1a1234bu.r0h', 1, 'F555W', 2)
insert into wfpc2_row values ('u2b5678cu.fits', 1, 'F555W', 2)
insert into wfpc2_row values ('u2b9999zu.fits', 1, 'F555W', 2)
insert into wfpc2_row values ('u3c4321du.fits', 1, 'F555W', 3)

create table acs_file (file_name varchar(40), reference_file_type varchar(10),
                       reject_flag char(1), useafter_date datetime,
                       expansion_number int)
insert into acs_file values ('j1k2345lj_ccd.fits', 'CCD', 'N', 'Jan 1 2002', 1)

create table acs_row (file_name varchar(40), expansion_number int,
                      detector varchar(10), ccdamp varchar(4))
insert into acs_row values ('j1k2345lj_ccd.fits', 1, 'WFC', 'A')
